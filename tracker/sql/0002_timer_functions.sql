-- The procedures the panel calls. Every one runs as its owner (security definer) with an empty
-- search_path, so names are schema-qualified and nothing a caller puts on its path can stand in
-- for a table or a function. Times come only from the server's clock.
--
-- Locking: the timer procedures of one member take a transaction-level advisory lock keyed on
-- the member (7301, hashtext of its id; exclusive for start and pause, shared for the reads), so a start, a pause and a
-- status read of the same member never interleave. Concluding and sending for review lock the
-- task row; a start locks the same row in share mode, so it either runs before the task is
-- concluded (and its segment is closed by the conclusion) or sees the task concluded.
-- Segment ends use clock_timestamp() taken after the lock: now() is the start of the caller's
-- transaction, which may be earlier than the start of a segment committed while it waited.

-- Open segments of the member, the most recently started first. segundos_total is the member's
-- whole closed time on the task (whole seconds, rounded down) plus the open segment's seconds,
-- so segundos_total - segundos_agora is exactly what was closed before.
create function public.timer_status(p_member_id uuid)
returns table (task_id uuid, task_number integer, titulo text, segundos_agora bigint,
               segundos_total bigint)
language plpgsql
security definer
set search_path = ''
as $$
declare
    v_now timestamptz;
begin
    if p_member_id is null then
        return;
    end if;
    perform pg_catalog.pg_advisory_xact_lock_shared(7301, pg_catalog.hashtext(p_member_id::text));
    v_now := pg_catalog.clock_timestamp();
    return query
    select t.id,
           t.number,
           t.title,
           o.agora,
           o.agora + coalesce(c.closed, 0)::bigint
      from (select e.task_id, e.started_at,
                   floor(extract(epoch from greatest(v_now, e.started_at) - e.started_at))::bigint
                       as agora
              from public.task_time_entries e
             where e.member_id = p_member_id and e.ended_at is null) o
      join public.tasks t on t.id = o.task_id
      left join lateral (
            select floor(sum(extract(epoch from c.ended_at - c.started_at))) as closed
              from public.task_time_entries c
             where c.member_id = p_member_id and c.task_id = o.task_id
               and c.ended_at is not null) c on true
     order by o.started_at desc, t.number;
end;
$$;

-- The member's tasks that are not concluded: the ones the member works on (those sent for
-- review included) and the ones waiting for the member's own review. Rows of one status are
-- adjacent; statuses come in the order of the member's latest work on them, so the first row is
-- the task the member worked on last. Tasks the member sent for review wait on someone else and
-- never count as recent work, so they never become the default task to resume.
create function public.timer_minhas_tarefas(p_member_id uuid)
returns table (task_id uuid, task_number integer, titulo text, status text, produto text,
               papel text, revisores text, correndo boolean, tracked_seconds bigint)
language plpgsql
security definer
set search_path = ''
as $$
declare
    v_now timestamptz;
begin
    if p_member_id is null then
        return;
    end if;
    perform pg_catalog.pg_advisory_xact_lock_shared(7301, pg_catalog.hashtext(p_member_id::text));
    v_now := pg_catalog.clock_timestamp();
    return query
    with links as (
        select tm.task_id,
               bool_or(tm.papel = 'responsavel') as worker,
               bool_or(tm.papel = 'revisor') as reviewer
          from public.task_members tm
         where tm.member_id = p_member_id
         group by tm.task_id
    ), open_tasks as (
        select e.task_id
          from public.task_time_entries e
         where e.member_id = p_member_id and e.ended_at is null
    ), mine as (
        select t.id, t.number, t.title, t.status, t.product,
               case when t.status = 'Aguardando Revisão' and coalesce(l.reviewer, false)
                    then 'revisor' else 'responsavel' end as role
          from public.tasks t
          left join links l on l.task_id = t.id
         where t.status <> 'Concluído'
           and (coalesce(l.worker, false)
                or (t.status = 'Aguardando Revisão' and coalesce(l.reviewer, false))
                or t.id in (select ot.task_id from open_tasks ot))
    ), spent as (
        select e.task_id,
               sum(extract(epoch from coalesce(e.ended_at, greatest(v_now, e.started_at))
                                      - e.started_at)) as secs,
               bool_or(e.ended_at is null) as running,
               max(coalesce(e.ended_at, v_now)) as last_at
          from public.task_time_entries e
         where e.member_id = p_member_id and e.task_id in (select m.id from mine m)
         group by e.task_id
    ), reviewers as (
        select tm.task_id, string_agg(mb.name, ', ' order by mb.name) as names
          from public.task_members tm
          join public.members mb on mb.id = tm.member_id
         where tm.papel = 'revisor' and tm.task_id in (select m.id from mine m)
         group by tm.task_id
    ), rows as (
        select m.*,
               case when m.status = 'Aguardando Revisão' then coalesce(r.names, '') else '' end
                   as names,
               coalesce(s.running, false) as running,
               coalesce(floor(s.secs), 0)::bigint as secs,
               case when m.status = 'Aguardando Revisão' and m.role = 'responsavel' then null
                    else s.last_at end as activity
          from mine m
          left join spent s on s.task_id = m.id
          left join reviewers r on r.task_id = m.id
    )
    select x.id, x.number, x.title, x.status, x.product, x.role, x.names, x.running, x.secs
      from rows x
     order by max(x.activity) over (partition by x.status) desc nulls last,
              case x.status when 'Em Andamento' then 1 when 'Aguardando Revisão' then 2
                            when 'A Fazer' then 3 else 4 end,
              max(x.activity) over (partition by x.status, x.role, x.names) desc nulls last,
              x.role desc,
              x.names,
              x.activity desc nulls last,
              x.number;
end;
$$;

create function public.timer_start(p_task_id uuid, p_member_id uuid)
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
    v_status text;
    v_number integer;
begin
    if p_task_id is null or p_member_id is null then
        raise exception 'timer_start: p_task_id e p_member_id sao obrigatorios';
    end if;
    perform pg_catalog.pg_advisory_xact_lock(7301, pg_catalog.hashtext(p_member_id::text));
    if not exists (select 1 from public.members m where m.id = p_member_id) then
        raise exception 'Membro nao encontrado: %', p_member_id;
    end if;
    select t.status, t.number into v_status, v_number
      from public.tasks t where t.id = p_task_id for share;
    if not found then
        raise exception 'Tarefa nao encontrada: %', p_task_id;
    end if;
    if v_status = 'Concluído' then
        raise exception 'A tarefa #% ja esta concluida', v_number
              using hint = 'Escolha outra tarefa no menu.';
    end if;
    insert into public.task_time_entries (task_id, member_id, started_at)
    values (p_task_id, p_member_id, pg_catalog.clock_timestamp())
    on conflict (member_id, task_id) where ended_at is null do nothing;
    -- Timing a task one has no part in makes one its worker, so it shows in the member's list.
    insert into public.task_members (task_id, member_id, papel)
    select p_task_id, p_member_id, 'responsavel'
     where not exists (select 1 from public.task_members tm
                        where tm.task_id = p_task_id and tm.member_id = p_member_id)
    on conflict do nothing;
end;
$$;

create function public.timer_pause(p_member_id uuid)
returns void
language plpgsql
security definer
set search_path = ''
as $$
begin
    if p_member_id is null then
        return;
    end if;
    perform pg_catalog.pg_advisory_xact_lock(7301, pg_catalog.hashtext(p_member_id::text));
    update public.task_time_entries e
       set ended_at = greatest(e.started_at, pg_catalog.clock_timestamp())
     where e.member_id = p_member_id and e.ended_at is null;
end;
$$;

create function public.timer_pausar_tarefa(p_task_id uuid, p_member_id uuid)
returns void
language plpgsql
security definer
set search_path = ''
as $$
begin
    if p_task_id is null or p_member_id is null then
        return;
    end if;
    perform pg_catalog.pg_advisory_xact_lock(7301, pg_catalog.hashtext(p_member_id::text));
    update public.task_time_entries e
       set ended_at = greatest(e.started_at, pg_catalog.clock_timestamp())
     where e.member_id = p_member_id and e.task_id = p_task_id and e.ended_at is null;
end;
$$;

-- Concludes the task: closes every open segment on it, books all members' time on it in hours
-- (two decimals, rounded half away from zero) and flags it when its work record is missing.
create function public.task_finalizar(p_task_id uuid)
returns json
language plpgsql
security definer
set search_path = ''
as $$
declare
    v_status text;
    v_number integer;
    v_record text;
    v_seconds numeric;
    v_hours numeric(10, 2);
    v_pending boolean;
begin
    if p_task_id is null then
        raise exception 'task_finalizar: p_task_id e obrigatorio';
    end if;
    select t.status, t.number, t.work_record into v_status, v_number, v_record
      from public.tasks t where t.id = p_task_id for update;
    if not found then
        raise exception 'Tarefa nao encontrada: %', p_task_id;
    end if;
    if v_status = 'Concluído' then
        raise exception 'A tarefa #% ja esta concluida', v_number;
    end if;
    update public.task_time_entries e
       set ended_at = greatest(e.started_at, pg_catalog.clock_timestamp())
     where e.task_id = p_task_id and e.ended_at is null;
    select coalesce(sum(extract(epoch from e.ended_at - e.started_at)), 0) into v_seconds
      from public.task_time_entries e where e.task_id = p_task_id;
    v_hours := round(v_seconds / 3600, 2);
    v_pending := v_record is null or btrim(v_record) = '';
    update public.tasks t
       set status = 'Concluído', booked_hours = v_hours, record_pending = v_pending,
           concluded_at = pg_catalog.now(), updated_at = pg_catalog.now()
     where t.id = p_task_id;
    return json_build_object('horas', v_hours, 'registro_pendente', v_pending);
end;
$$;

-- Puts the task in review for exactly the given reviewers (a repeated request replaces them).
create function public.task_enviar_revisao(p_task_id uuid, p_revisores uuid[])
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
    v_ids uuid[];
    v_missing text;
    v_status text;
    v_number integer;
begin
    if p_task_id is null then
        raise exception 'task_enviar_revisao: p_task_id e obrigatorio';
    end if;
    if p_revisores is null or array_position(p_revisores, null) is not null then
        raise exception 'task_enviar_revisao: p_revisores deve listar ids de membros';
    end if;
    select array_agg(distinct x) into v_ids from unnest(p_revisores) x;
    if v_ids is null then
        raise exception 'Escolha ao menos um revisor';
    end if;
    select string_agg(x::text, ', ') into v_missing
      from unnest(v_ids) x
     where not exists (select 1 from public.members m where m.id = x);
    if v_missing is not null then
        raise exception 'Revisor nao encontrado: %', v_missing;
    end if;
    select t.status, t.number into v_status, v_number
      from public.tasks t where t.id = p_task_id for update;
    if not found then
        raise exception 'Tarefa nao encontrada: %', p_task_id;
    end if;
    if v_status = 'Concluído' then
        raise exception 'A tarefa #% ja esta concluida', v_number;
    end if;
    delete from public.task_members tm
     where tm.task_id = p_task_id and tm.papel = 'revisor' and tm.member_id <> all (v_ids);
    insert into public.task_members (task_id, member_id, papel)
    select p_task_id, x, 'revisor' from unnest(v_ids) x
    on conflict do nothing;
    update public.tasks t
       set status = 'Aguardando Revisão', updated_at = pg_catalog.now()
     where t.id = p_task_id;
end;
$$;
