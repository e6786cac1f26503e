-- Demo data for the local tracker: six members, twenty tasks over three products, past time
-- segments. Ids are fixed so that deploy/local.env names the two reviewers.
--
-- Ana Beatriz is the plain worker to try the panel with: two tasks in progress with time on
-- them, two to do, one in the backlog, one she sent to Osmaro for review (#105) and one already
-- concluded. Osmaro and Valdrin are the reviewers; Joana has a clock running on #113.

insert into public.members (id, name, role, email) values
    ('6f1c2a10-0000-4000-8000-000000000001', 'Osmaro', 'Tech Lead', 'osmaro@zelkora.example'),
    ('6f1c2a10-0000-4000-8000-000000000002', 'Valdrin', 'Revisor de Qualidade',
     'valdrin@zelkora.example'),
    ('6f1c2a10-0000-4000-8000-000000000003', 'Ana Beatriz', 'Desenvolvedora',
     'ana.beatriz@zelkora.example'),
    ('6f1c2a10-0000-4000-8000-000000000004', 'Caio Mendes', 'Designer', 'caio@zelkora.example'),
    ('6f1c2a10-0000-4000-8000-000000000005', 'Joana Prado', 'Analista de Dados',
     'joana@zelkora.example'),
    ('6f1c2a10-0000-4000-8000-000000000006', 'Rui Tavares', 'Desenvolvedor',
     'rui@zelkora.example');

insert into public.tasks (id, number, title, status, product, work_record) values
    ('7a5e0000-0000-4000-8000-000000000101', 101, 'Ajustar layout da tela de login', 'Em Andamento', 'Portal Cliente', null),
    ('7a5e0000-0000-4000-8000-000000000102', 102, 'Corrigir exportação de notas em CSV', 'Em Andamento', 'Faturamento', null),
    ('7a5e0000-0000-4000-8000-000000000103', 103, 'Revisar textos da central de ajuda', 'A Fazer', 'Portal Cliente', null),
    ('7a5e0000-0000-4000-8000-000000000104', 104, 'Sincronização offline de pedidos', 'A Fazer', 'App Campo', null),
    ('7a5e0000-0000-4000-8000-000000000105', 105, 'Relatório mensal de faturamento por cliente', 'Aguardando Revisão', 'Faturamento', 'Relatório gerado a partir da view de notas; filtros por mês e cliente.'),
    ('7a5e0000-0000-4000-8000-000000000106', 106, 'Estudar troca da biblioteca de gráficos', 'Backlog', 'Portal Cliente', null),
    ('7a5e0000-0000-4000-8000-000000000107', 107, 'Cadastro de formas de pagamento', 'Concluído', 'Faturamento', 'Formas de pagamento cadastradas e testadas.'),
    ('7a5e0000-0000-4000-8000-000000000108', 108, 'Tela de check-in do técnico', 'Em Andamento', 'App Campo', null),
    ('7a5e0000-0000-4000-8000-000000000109', 109, 'Fotos anexadas à ordem de serviço', 'A Fazer', 'App Campo', null),
    ('7a5e0000-0000-4000-8000-000000000110', 110, 'Ícones novos do menu lateral', 'Em Andamento', 'Portal Cliente', null),
    ('7a5e0000-0000-4000-8000-000000000111', 111, 'Guia de estilo dos formulários', 'A Fazer', 'Portal Cliente', null),
    ('7a5e0000-0000-4000-8000-000000000112', 112, 'Protótipo do painel de cobranças', 'Aguardando Revisão', 'Faturamento', null),
    ('7a5e0000-0000-4000-8000-000000000113', 113, 'Painel de indicadores de atendimento', 'Em Andamento', 'Portal Cliente', null),
    ('7a5e0000-0000-4000-8000-000000000114', 114, 'Limpeza da base de clientes duplicados', 'A Fazer', 'Faturamento', null),
    ('7a5e0000-0000-4000-8000-000000000115', 115, 'Consulta de rotas do dia', 'Em Andamento', 'App Campo', null),
    ('7a5e0000-0000-4000-8000-000000000116', 116, 'Emissão de segunda via de boleto', 'A Fazer', 'Faturamento', null),
    ('7a5e0000-0000-4000-8000-000000000117', 117, 'Notificações push de novas ordens', 'Aguardando Revisão', 'App Campo', 'Push via serviço de mensagens; testado em dois aparelhos.'),
    ('7a5e0000-0000-4000-8000-000000000118', 118, 'Definir padrão de revisão de código', 'Em Andamento', 'Portal Cliente', null),
    ('7a5e0000-0000-4000-8000-000000000119', 119, 'Conciliação bancária automática', 'Backlog', 'Faturamento', null),
    ('7a5e0000-0000-4000-8000-000000000120', 120, 'Modo escuro do aplicativo', 'A Fazer', 'App Campo', null);

update public.tasks set booked_hours = 4.25, concluded_at = now() - interval '6 days'
 where number = 107;

-- Later tasks get numbers after the demo's.
select setval(pg_get_serial_sequence('public.tasks', 'number'), (select max(number) from public.tasks));

insert into public.task_members (task_id, member_id, papel)
select t.id, m.id, l.papel
  from (values
        (101, 'Ana Beatriz', 'responsavel'), (102, 'Ana Beatriz', 'responsavel'),
        (103, 'Ana Beatriz', 'responsavel'), (104, 'Ana Beatriz', 'responsavel'),
        (105, 'Ana Beatriz', 'responsavel'), (105, 'Osmaro', 'revisor'),
        (106, 'Ana Beatriz', 'responsavel'), (107, 'Ana Beatriz', 'responsavel'),
        (108, 'Rui Tavares', 'responsavel'), (109, 'Rui Tavares', 'responsavel'),
        (110, 'Caio Mendes', 'responsavel'), (111, 'Caio Mendes', 'responsavel'),
        (112, 'Caio Mendes', 'responsavel'), (112, 'Osmaro', 'revisor'),
        (112, 'Valdrin', 'revisor'),
        (113, 'Joana Prado', 'responsavel'), (114, 'Joana Prado', 'responsavel'),
        (115, 'Rui Tavares', 'responsavel'), (116, 'Rui Tavares', 'responsavel'),
        (117, 'Rui Tavares', 'responsavel'), (117, 'Valdrin', 'revisor'),
        (118, 'Osmaro', 'responsavel'), (119, 'Valdrin', 'responsavel'),
        (120, 'Valdrin', 'responsavel')
       ) as l(number, name, papel)
  join public.tasks t on t.number = l.number
  join public.members m on m.name = l.name;

-- Past segments: (task, member, days ago, start hour, minutes).
insert into public.task_time_entries (task_id, member_id, started_at, ended_at)
select t.id, m.id, s.started, s.started + make_interval(mins => s.minutes)
  from (values
        (101, 'Ana Beatriz', 3, 9, 120), (101, 'Ana Beatriz', 1, 14, 35),
        (102, 'Ana Beatriz', 2, 10, 50), (105, 'Ana Beatriz', 5, 9, 190),
        (107, 'Ana Beatriz', 7, 9, 255),
        (108, 'Rui Tavares', 1, 9, 95), (115, 'Rui Tavares', 2, 13, 40),
        (117, 'Rui Tavares', 4, 9, 310),
        (110, 'Caio Mendes', 1, 10, 75), (112, 'Caio Mendes', 3, 15, 140),
        (113, 'Joana Prado', 2, 9, 60), (105, 'Osmaro', 1, 16, 20),
        (118, 'Osmaro', 2, 11, 45)
       ) as s0(number, name, days, hour, minutes)
  cross join lateral (select date_trunc('day', now()) - make_interval(days => s0.days)
                             + make_interval(hours => s0.hour) as started,
                             s0.minutes) s
  join public.tasks t on t.number = s0.number
  join public.members m on m.name = s0.name;

-- Joana's clock has been running for forty minutes.
insert into public.task_time_entries (task_id, member_id, started_at)
select t.id, m.id, now() - interval '40 minutes'
  from public.tasks t, public.members m
 where t.number = 113 and m.name = 'Joana Prado';
